// Anchor of the platform library, so that it builds before its layers have sources.
namespace trelm::platform {
int libraryAnchor() { return 0; }
} // namespace trelm::platform
