/* Schema 33, first part: contacts are loaded per account. A database that
   has the index already stops here, which the caller passes over. */
CREATE INDEX CONTACTS_IDX1 ON CONTACTS (IDACCOUNT);
