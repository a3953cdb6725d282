// Where a header of the layer begins to declare with its own SOCKET, WORD,
// WSADATA or INVALID_SOCKET, it includes this file, and
// winsock_macros_restored.h where it ends (each as often as needed, so no
// include guard). A program may have made any of these names a macro before
// it includes the layer (a portability shim's `#define SOCKET int`,
// <winsock.h>'s INVALID_SOCKET): between the two files the macro is set
// aside, so the layer's declarations keep the layer's own types, and after
// them it is the program's again. The two do not nest: a header includes
// the others it needs before it sets the macros aside. Marks only: nothing
// here runs on a thread.

#if defined(SOCKET)
#pragma push_macro("SOCKET")
#undef SOCKET
#define DRENNIC_SET_ASIDE_SOCKET
#endif

#if defined(WORD)
#pragma push_macro("WORD")
#undef WORD
#define DRENNIC_SET_ASIDE_WORD
#endif

#if defined(WSADATA)
#pragma push_macro("WSADATA")
#undef WSADATA
#define DRENNIC_SET_ASIDE_WSADATA
#endif

#if defined(INVALID_SOCKET)
#pragma push_macro("INVALID_SOCKET")
#undef INVALID_SOCKET
#define DRENNIC_SET_ASIDE_INVALID_SOCKET
#endif
