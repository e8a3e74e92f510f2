#pragma once

class Shots;

// The sign-in dialog: empty, the boxes it answers a missing choice, unaccepted legal terms and a
// wrong PIN with, then filled in with the demo card; signs in.
bool signInShots(Shots &shots);

// The notices of the update notifier over the main window: an update ready for the next start,
// and an update that could not be installed.
bool updateNoticeShots(Shots &shots);
