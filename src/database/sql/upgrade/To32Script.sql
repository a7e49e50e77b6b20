/* Schema 49 to 50 (sub-version 5): attachments and links are found by the
   item they belong to. Runs with errors skipped. */
CREATE INDEX ATTACHMENTS_IDX1 ON ATTACHMENTS (IDPARENT);
CREATE INDEX LINKS_IDX1 ON LINKS (IDITEM);
update DBParams set DBVersion=50,DBSubVersion=5;
