/* A stand-in engine library that lacks sqlite3_open and sqlite3_exec, for the
   loader's missing-function test. */
int sqlite3_get_table(void) { return 0; }
void sqlite3_free_table(void) {}
int sqlite3_close(void) { return 0; }
