/* Schema 56 to 65: the insert trigger of reminders reads the item a reminder
   belongs to, whoever inserts. Runs with errors skipped. */
GRANT SELECT ON TASKS TO TRIGGER REMINDERS_BI0;
GRANT SELECT ON TODOS TO TRIGGER REMINDERS_BI0;
GRANT SELECT ON CONTACTS TO TRIGGER REMINDERS_BI0;
GRANT SELECT ON GROUPS TO TRIGGER REMINDERS_BI0;
COMMIT;
update DBParams set DBVersion=65,DBSubVersion=0;
