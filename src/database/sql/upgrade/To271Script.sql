/* Schema 38, step 1: the to-do tree is built from the parent of each to-do. */
CREATE INDEX TODOS_IDX1 ON TODOS (IDPARENT);
update DBParams set DBSubVersion=1;
