/* Makes every item readable and writable by everyone again: the access
   bits of users who are gone would otherwise hide items from all. */
update Contacts set ReadAccess=-1,WriteAccess=-1;
update Groups set ReadAccess=-1,WriteAccess=-1;
update Notes set ReadAccess=-1,WriteAccess=-1;
update NoteTabs set ReadAccess=-1,WriteAccess=-1;
update ToDos set ReadAccess=-1,WriteAccess=-1;
update Tasks set ReadAccess=-1,WriteAccess=-1;
update NoteTrees set ReadAccess=-1,WriteAccess=-1;
update ToDoLists set ReadAccess=-1,WriteAccess=-1;
update Calendars set ReadAccess=-1,WriteAccess=-1;
