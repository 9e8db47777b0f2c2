// The Qt application and main-thread binding the control tests use.
#include "../../controls/tests/QtTestEnvironment.cpp"
