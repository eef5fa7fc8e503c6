/*
** CFConvert: the CineFiler v1 to v2 data conversion utility (the window).
*/
#include "process_setup.h"
#include "startup.h"

int main(int argc, char **argv)
{
    PrepareProcess();
    return RunProgram(argc, argv);
}
