// The failures of the update database that reach the caller as raised errors.
#pragma once

#include <stdexcept>

// A database folder or file that cannot be created, read or written.
class EUpdateDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transfer from the update server that broke off: no connection, a refused certificate,
// a refused redirect, a time-out or a connection that closed before the body was complete.
class ENetworkTransferError : public EUpdateDatabaseError {
public:
    using EUpdateDatabaseError::EUpdateDatabaseError;
};

// An answer of the update server larger than the limit of its kind; nothing of it was kept.
class ETransferTooLargeError : public ENetworkTransferError {
public:
    using ENetworkTransferError::ENetworkTransferError;
};

// A transfer ended on purpose because the program is to stop (a signal, the window closing), not
// because of the server; nothing of it was kept. Callers tell it as cancelled, not as failed.
class ETransferCancelledError : public ENetworkTransferError {
public:
    using ENetworkTransferError::ENetworkTransferError;
};

// A download that came whole but is no usable file of its kind (an image that fails the check of
// its target); nothing of it was kept.
class EDownloadRefusedError : public EUpdateDatabaseError {
public:
    using EUpdateDatabaseError::EUpdateDatabaseError;
};

// A database file larger than any database; it was not read.
class EDatabaseTooLargeError : public EUpdateDatabaseError {
public:
    using EUpdateDatabaseError::EUpdateDatabaseError;
};
