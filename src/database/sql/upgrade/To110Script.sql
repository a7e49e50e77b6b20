/* Schema 145 to 176: events are loaded per calendar and time span. Runs with errors skipped. */
CREATE INDEX TASKS_IDX2 ON TASKS (CALENDAR,STARTTIME);
update DBParams set DBVersion=176,DBSubVersion=0;
