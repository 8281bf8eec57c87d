#pragma once

namespace velkor::os {

// The numbers of the program's errors, in order, each with what raises it.
// Plain C++, so that the operating-system backends can name them too.
enum ErrorNumber : int {
    CannotStartProgram = 5,   // a program to launch cannot be started
    Overflow = 6,             // 16-bit arithmetic overflows
    SubscriptOutOfRange = 9,  // a map index outside 0..15
    DivisionByZero = 11,      // 16-bit division or remainder by zero
    UnexpectedError = 51,     // an error of the system or a library, not the program's own
    FileNotFound = 53,        // a file that is not there
    DeviceIoError = 57,       // the disk failed to read or write
    DiskFull = 61,            // no space left for a save
    PermissionDenied = 70,    // the system refuses the access
    PathFileAccessError = 75, // any other reason a file cannot be used
    InvalidPicture = 481,     // a file that is no picture the loader takes
};

} // namespace velkor::os
