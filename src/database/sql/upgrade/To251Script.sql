/* Schema 35, step 1: notes are loaded per note tree. */
CREATE INDEX NOTES_IDX2 ON NOTES (IDNOTETREE);
update DBParams set DBSubVersion=1;
