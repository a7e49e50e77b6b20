/* Schema 51 to 54: the participants of an event are found by the event. */
CREATE INDEX PARTICIPANTS_IDX1 ON PARTICIPANTS (IDITEM);
update DBParams set DBVersion=54,DBSubVersion=0;
