/* Schema 134 to 145: every user may see who else is connected. Runs with errors skipped. */
GRANT SELECT ON CONNECTIONS TO PUBLIC;
COMMIT;
update DBParams set DBVersion=145,DBSubVersion=0;
