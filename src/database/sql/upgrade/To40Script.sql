/* Schema 54 to 56: messages are loaded per folder. Runs with errors skipped. */
CREATE INDEX MESSAGES_IDX1 ON MESSAGES (IDFOLDER);
update DBParams set DBVersion=56,DBSubVersion=0;
