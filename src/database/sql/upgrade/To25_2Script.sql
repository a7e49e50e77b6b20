/* Schema 33 to 35: the note tree is built from the parent of each note. */
CREATE INDEX NOTES_IDX1 ON NOTES (IDPARENT);
update DBParams set DBVersion=35,DBSubVersion=0;
