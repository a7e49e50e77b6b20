/* Schema 50 to 51: the anchors of a note tab are found by the tab. Runs with errors skipped. */
CREATE INDEX ANCHORS_IDX1 ON ANCHORS (IDPARENT);
update DBParams set DBVersion=51,DBSubVersion=0;
