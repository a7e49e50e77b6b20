/* Schema 32 to 33: groups are looked up by their parent when the group tree is built. */
CREATE INDEX GROUPS_IDX1 ON GROUPS (IDPARENT);
update DBParams set DBVersion=33,DBSubVersion=0;
