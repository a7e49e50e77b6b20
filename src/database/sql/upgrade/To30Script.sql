/* Schema 38 to 40: to-dos are loaded per to-do list. */
CREATE INDEX TODOS_IDX2 ON TODOS (IDLIST);
update DBParams set DBVersion=40,DBSubVersion=0;
