/* Schema 33, second part: the assignees of a contact are found by the contact. */
CREATE INDEX ASSIGNEES_IDX1 ON ASSIGNEES (IDCONTACT);
