// Graphics devices: where graphics mode 0x10 is shown, as the screen model sees them,
// through their table. One is chosen each time the program enters graphics mode (the
// devices and the choice live in devices/device_choice.h). Every device shows the one
// screen model of screen.h.
#pragma once

struct graphics_device {
    const char *name;
    // Starts showing graphics mode; false when this device cannot (try the next one).
    bool (*open)();
    // Stops showing it: back to text mode.
    void (*close)();
    // Shows what changed in the screen model. urgent: the program is about to wait for
    // a key, so show it now; otherwise the device keeps its own pace and may skip.
    void (*present)(bool urgent);
    // Moves pending input events into the key queue; nullptr when the device has no
    // input of its own.
    void (*pump)();
    // Blocks up to the given milliseconds for an input event of the device's own and
    // moves it into the key queue; nullptr when the device has no input of its own.
    // It returns early, too, when key_input_fd() (keyboard.h) has bytes to read: the
    // user may type in the terminal while a window is shown.
    void (*wait)(int milliseconds);
};

// Chooses and opens the device for a mode (MODE_TEXT or MODE_GRAPHICS, screen.h): the
// device, or nullptr for none (text mode on the terminal; graphics mode held in the
// model and shown nowhere). The screen asks it each time it enters a mode. It is set
// where the run starts (connect_run_hooks, run/run_sequence.h), so that the model
// knows a device only through its table; nullptr: no device in either mode.
extern const graphics_device *(*device_chooser)(int mode);

// The device showing graphics mode; nullptr in text mode (the web build: the canvas
// in either mode).
extern const graphics_device *active_device;
