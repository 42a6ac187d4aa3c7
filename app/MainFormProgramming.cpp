// The programming steps of the controller, DSP and XMOS and of the PWM DAC board.
#include "app/MainForm.h"
