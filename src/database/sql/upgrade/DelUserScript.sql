/* The rows a user keeps for himself, deleted with the user. %1 is the user's id. */
delete from GroupUserData where idUser=%1;
delete from ContactFieldUserData where idUser=%1;
delete from NoteUserData where idUser=%1;
delete from NoteTabUserData where idUser=%1;
delete from NoteTreeUserData where idUser=%1;
delete from ToDoUserData where idUser=%1;
delete from ToDoListUserData where idUser=%1;
delete from ReminderUserData where idUser=%1;
delete from TaskFieldUserData where idUser=%1;
delete from CalendarUserData where idUser=%1;
delete from TaskUserData where idUser=%1;
delete from AccountUserData where idUser=%1;
delete from SyncInfo where idUser=%1;
delete from Params where idUser=%1;
delete from Params2 where idUser=%1;
delete from Fields where idUser=%1;
delete from Users where idUser=%1;
