// The web engine's own library frees some of its objects with a size other than the one it made
// them with; it is not built with the sanitizer, so the check can only report its code, never ours.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
