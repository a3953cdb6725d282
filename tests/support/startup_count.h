#pragma once

// Ends every start-up of the socket library that is in force while it lives,
// and starts the library again as often afterwards, so that the rest of the
// program finds it as it was. No socket may be open meanwhile: Winsock closes
// them all when its last start-up ends.
class EveryStartupEnded {
public:
    EveryStartupEnded();
    ~EveryStartupEnded();

    EveryStartupEnded(const EveryStartupEnded&) = delete;
    EveryStartupEnded& operator=(const EveryStartupEnded&) = delete;

    // How many start-ups were in force.
    int Ended() const { return ended; }
    // The last error of the clean-up that found nothing left to end.
    int FinalError() const { return finalError; }

private:
    int ended = 0;
    int finalError = 0;
};

// How many start-ups are in force now; leaves them as they are.
int StartupDepth();
