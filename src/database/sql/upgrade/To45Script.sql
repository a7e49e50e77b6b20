/* Schema 65 to 67: the update and delete triggers of reminders keep the
   per-user reminder rows, whoever changes the reminder. Runs with errors skipped. */
GRANT ALL ON REMINDERUSERDATA TO TRIGGER REMINDERS_BU0;
GRANT ALL ON REMINDERUSERDATA TO TRIGGER REMINDERS_BD0;
COMMIT;
update DBParams set DBVersion=67,DBSubVersion=0;
