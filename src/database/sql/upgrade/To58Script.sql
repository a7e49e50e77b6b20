/* Schema 81 to 88: every user may see the error an event with a missing
   calendar raises. Runs with errors skipped. */
GRANT USAGE ON EXCEPTION NOCALENDAR TO PUBLIC;
COMMIT;
update DBParams set DBVersion=88,DBSubVersion=0;
