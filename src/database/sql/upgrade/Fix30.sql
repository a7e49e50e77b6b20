/* The default columns of the to-do table were stored hidden by an older
   version, which left the list without a single column. */
update Fields set Visible=1 where idUser<0 and idTable=7;
