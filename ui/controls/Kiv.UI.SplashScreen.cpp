#include "Kiv.UI.SplashScreen.h"
namespace kiv {
void TSplashScreen::Show() {}
void TSplashScreen::InitSplashScreen() {}
void TSplashScreen::Hide(int) {}
QWidget* TSplashScreen::Form() { return nullptr; }
bool TSplashScreen::MayShow() { return false; }
void TSplashScreen::SetSuppressed(bool) {}
}
