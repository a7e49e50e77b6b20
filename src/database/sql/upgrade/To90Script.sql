/* Schema 129 to 134: deleting a category clears it on events, to-dos and
   contact fields, whoever deletes. Runs with errors skipped. */
GRANT ALL ON TASKS TO TRIGGER CATEGORIES_AD0;
GRANT ALL ON TODOS TO TRIGGER CATEGORIES_AD0;
GRANT ALL ON CONTACTFIELDS TO TRIGGER CATEGORIES_AD0;
COMMIT;
update DBParams set DBVersion=134,DBSubVersion=0;
