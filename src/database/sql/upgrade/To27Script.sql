/* Schema 35 to 38: the tabs of a note are loaded with the note. */
CREATE INDEX NOTETABS_IDX1 ON NOTETABS (IDNOTE);
update DBParams set DBVersion=38,DBSubVersion=0;
