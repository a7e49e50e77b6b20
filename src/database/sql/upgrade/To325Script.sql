/* Schema 50 up to sub-version 4 to sub-version 5: databases that reached 50
   before the links were indexed get that index. */
CREATE INDEX LINKS_IDX1 ON LINKS (IDITEM);
update DBParams set DBSubVersion=5;
