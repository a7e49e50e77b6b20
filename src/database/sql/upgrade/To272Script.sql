/* Schema 38, step 2: the reminders of an item are found by the item. */
CREATE INDEX REMINDERS_IDX1 ON REMINDERS (IDTASK);
update DBParams set DBSubVersion=2;
