#pragma once
// What the program asks of the machine beyond the PC's own services: its module state
// zeroed at power-on, and the label of the scene running, for the host's timeline.
namespace pc {

// Module state of the program is registered here and zeroed whenever a machine is made.
// Use at namespace scope: const bool registered = pc::AtPowerOn([] { state = {}; });
bool AtPowerOn(void (*reset)());

// Marks which scene is running; the host sees it with each retrace (empty at power-on).
void SetSceneLabel(const char* label);

}  // namespace pc
