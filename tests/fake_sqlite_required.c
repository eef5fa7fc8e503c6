/* A stand-in engine library with the five required functions and nothing
   else: loading it must succeed. */
int sqlite3_get_table(void) { return 0; }
void sqlite3_free_table(void) {}
int sqlite3_open(void) { return 0; }
int sqlite3_close(void) { return 0; }
int sqlite3_exec(void) { return 0; }
