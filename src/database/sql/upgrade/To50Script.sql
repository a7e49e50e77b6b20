/* Schema 67 to 70: deleting a calendar, to-do list or note tree takes its
   per-user rows with it, whoever deletes. Runs with errors skipped. */
GRANT ALL ON CALENDARUSERDATA TO TRIGGER CALENDARS_AD0;
GRANT ALL ON TODOLISTUSERDATA TO TRIGGER TODOLISTS_AD0;
GRANT ALL ON NOTETREEUSERDATA TO TRIGGER NOTETREES_AD0;
COMMIT;
update DBParams set DBVersion=70,DBSubVersion=0;
