/* Schema 40, step 1: the occurrences of a recurring event are found by their series. */
CREATE INDEX TASKS_IDX1 ON TASKS (IDPARENT);
update DBParams set DBSubVersion=1;
