#pragma once

// The interface a device maker's module offers, as plain C so that a module built by any
// compiler loads. A module is a shared library exporting, by name (the first name is tried
// first):
//   DPGetDeviceIterator / PIM_GetDeviceIterator   DPModuleIterator *(void)      required
//   DPUpdateDevices     / PIM_UpdateDevices       void (const char *volume, int mounted)
//   DPShutdown          / PIM_Shutdown            void (void)
// Calling convention: the platform's C convention (System V AMD64 on Linux); there is no
// separate "standard call" convention to choose. The object operations that other systems
// reach by slot number in an object's function table are named members of the tables below,
// in the same order: iterator slots 6, 7, 8 are deviceCount, device, setCallback; device slots
// 2, 3, 6, 9, 10, 11, 12, 13 are queryInterface, name, deviceClass, partitionPath,
// partitionName, partitionType, versionInfo, release. Slots the program never calls have no
// member. Strings are UTF-8 and belong to the object that returned them; they stay valid until
// the next call on that object.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DPModuleDevice DPModuleDevice;
typedef struct DPModuleIterator DPModuleIterator;

// Given to the module once after loading; the module calls refreshDevices whenever its list
// of devices or partitions changed, on the thread that loaded it.
typedef struct DPModuleCallback
{
    void *context;
    void (*destroy)(void *context);
    void (*refreshDevices)(void *context);
} DPModuleCallback;

typedef struct DPModuleIteratorOps
{
    int (*deviceCount)(DPModuleIterator *self);
    // A new reference the caller releases (device release) when not kept.
    DPModuleDevice *(*device)(DPModuleIterator *self, int index);
    void (*setCallback)(DPModuleIterator *self, DPModuleCallback *callback);
} DPModuleIteratorOps;

struct DPModuleIterator
{
    const DPModuleIteratorOps *ops;
};

typedef struct DPModuleDeviceOps
{
    void *(*queryInterface)(DPModuleDevice *self, const char *name);
    const char *(*name)(DPModuleDevice *self);
    int (*deviceClass)(DPModuleDevice *self);
    // Native path of partition `index`; null past the last.
    const char *(*partitionPath)(DPModuleDevice *self, int index);
    const char *(*partitionName)(DPModuleDevice *self, int index);
    const char *(*partitionType)(DPModuleDevice *self, int index);
    const char *(*versionInfo)(DPModuleDevice *self, const char *name);
    void (*release)(DPModuleDevice *self);
} DPModuleDeviceOps;

struct DPModuleDevice
{
    const DPModuleDeviceOps *ops;
};

typedef DPModuleIterator *(*DPGetDeviceIteratorFunction)(void);
typedef void (*DPUpdateDevicesFunction)(const char *volume, int mounted);
typedef void (*DPShutdownFunction)(void);

#ifdef __cplusplus
}
#endif
