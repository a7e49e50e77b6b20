/* Schema 40, step 2: the birthdays and anniversaries of a contact field are found by contact and field. */
CREATE INDEX TASKS_IDX3 ON TASKS (IDCONTACT,IDFIELD);
update DBParams set DBSubVersion=2;
