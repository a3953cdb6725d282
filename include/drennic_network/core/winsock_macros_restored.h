// The end of what winsock_macros_set_aside.h began: each of the program's
// macros SOCKET, WORD, WSADATA and INVALID_SOCKET that it set aside is the
// program's again. No include guard: a header includes it once for each
// time it set the macros aside. Marks only: nothing here runs on a thread.

#if defined(DRENNIC_SET_ASIDE_SOCKET)
#undef DRENNIC_SET_ASIDE_SOCKET
#pragma pop_macro("SOCKET")
#endif

#if defined(DRENNIC_SET_ASIDE_WORD)
#undef DRENNIC_SET_ASIDE_WORD
#pragma pop_macro("WORD")
#endif

#if defined(DRENNIC_SET_ASIDE_WSADATA)
#undef DRENNIC_SET_ASIDE_WSADATA
#pragma pop_macro("WSADATA")
#endif

#if defined(DRENNIC_SET_ASIDE_INVALID_SOCKET)
#undef DRENNIC_SET_ASIDE_INVALID_SOCKET
#pragma pop_macro("INVALID_SOCKET")
#endif
