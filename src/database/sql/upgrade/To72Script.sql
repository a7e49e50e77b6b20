/* Schema 101 to 102: the triggers of events check the calendar, whoever
   writes. Runs with errors skipped. */
GRANT SELECT ON CALENDARS TO TRIGGER TASKS_BI0;
GRANT SELECT ON CALENDARS TO TRIGGER TASKS_BU0;
COMMIT;
update DBParams set DBVersion=102,DBSubVersion=0;
