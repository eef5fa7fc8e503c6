/*
** CFConvert: the CineFiler v1 to v2 data conversion utility (the window).
*/
#include "startup.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv);
}
