// The window display profile: the main window's size and place ([WIN]) and the colour scheme
// ([SHOWPARAM]), kept in the component's INI file.

#include "framework/Veltrane.h"
#include "platform/Application.h"
#include "platform/Control.h"

namespace vt::framework {
namespace {

// The null colour pointer and the set flag pointer are what send the loader down its boolean
// branch. The default 0 means both switches start as false.
ShowParamKey Flag(const char* key, const char* state, bool TVeltrane::*member) {
  return {key, state, member, nullptr, 0};
}
// The null flag marks the entry as a colour, and the INI key doubles as the state name. Defaults
// are in 00BBGGRR order: 1231250 is 0x12C992, so blue 18, green 201, red 146.
ShowParamKey Colour(const char* key, TColor TVeltrane::*member, TColor defaultValue) {
  return {key, key, nullptr, member, defaultValue};
}

}  // namespace

// The table holds pointers to members rather than values, so one static copy, built on the first
// call, serves every component; the loader applies each entry to its own object.
const std::vector<ShowParamKey>& TVeltrane::ShowParamKeys() {
  // In the order they are loaded; a key with empty text gets its default, written back.
  static const std::vector<ShowParamKey> keys = {
      Flag("IsShowByCustomParam", "ShowByCustomParam", &TVeltrane::ShowByCustomParam),
      Colour("L_Win_FilterTreeBackColor", &TVeltrane::L_Win_FilterTreeBackColor, 16777215),
      Colour("L_Win_AllFilterBackColor", &TVeltrane::L_Win_AllFilterBackColor, 1231250),
      Colour("L_Win_PageBackColor", &TVeltrane::L_Win_PageBackColor, 1231250),
      Colour("L_Win_Grid_TitleBackColor", &TVeltrane::L_Win_Grid_TitleBackColor, 15790320),
      Colour("L_Win_Grid_InfoBackColor", &TVeltrane::L_Win_Grid_InfoBackColor, 16777215),
      Colour("L_Win_Grid_OddRowBackColor", &TVeltrane::L_Win_Grid_OddRowBackColor, 15919581),
      Colour("L_Win_Grid_SumBackColor", &TVeltrane::L_Win_Grid_SumBackColor, 14145495),
      Flag("T_Win_NotShowToolBitmap", "T_Win_NotShowToolBitmap", &TVeltrane::T_Win_NotShowToolBitmap),
      Colour("T_Win_BackColor", &TVeltrane::T_Win_BackColor, 1231250),
      Colour("T_Win_FrontColor", &TVeltrane::T_Win_FrontColor, 8912602),
      Colour("T_Win_ComItemColor", &TVeltrane::T_Win_ComItemColor, clWindowText),
      Colour("T_Win_ReadonlyItemColor", &TVeltrane::T_Win_ReadonlyItemColor, 8421504),
      Colour("T_Win_LinkItemColor", &TVeltrane::T_Win_LinkItemColor, clWindowText),
      Colour("T_Win_DictItemColor", &TVeltrane::T_Win_DictItemColor, clWindowText),
      Colour("T_Win_LinkAndDictItemColor", &TVeltrane::T_Win_LinkAndDictItemColor, clWindowText),
      Colour("S_Win_FilterBackColor", &TVeltrane::S_Win_FilterBackColor, 8912602),
      Colour("S_Win_FilterFrontColor", &TVeltrane::S_Win_FilterFrontColor, 1231250),
      Colour("T_Progress_BackColor", &TVeltrane::T_Progress_BackColor, 1231250),
  };
  return keys;
}

void TVeltrane::vt_SYS_WIN_GetWinShowAbbInfo() {
  // The reads raise kIniMissing when there is no INI file. In a file without a [WIN] section they
  // give false and -1, and that -1 in WinWidth is what the width test further down recognises.
  WinAutoMax = IniReadBool("WIN", "ISAUTOMAX");
  WinWidth = IniReadInteger("WIN", "WIDTH");
  WinHeight = IniReadInteger("WIN", "HEIGHT");
  WinLeft = IniReadInteger("WIN", "LEFT");
  WinTop = IniReadInteger("WIN", "TOP");
  // The scheme loads before the early return below, so it is filled in whether or not a window
  // profile is stored.
  for (const ShowParamKey& k : ShowParamKeys()) {
    if (k.flag)
      this->*k.flag = IniReadBoolOrWrite("SHOWPARAM", k.key, k.defaultValue != 0);
    else
      this->*k.colour = IniReadIntegerOrWrite("SHOWPARAM", k.key, k.defaultValue);
  }
  // Width alone decides: -1 (no key) or 0 brings the defaults for all five fields, even if a
  // height or position was stored.
  if (WinWidth > 0) return;
  // No profile yet: a maximised window that comes back at a usable size.
  WinAutoMax = true;
  WinWidth = 1000;
  WinHeight = 800;
  WinLeft = 400;
  WinTop = 140;
  // Storing the defaults makes the next load find width 1000 and keep what the file says.
  vt_SYS_WIN_SetWinShowAbbInfo();
}

void TVeltrane::vt_SYS_WIN_SetWinShowAbbInfo() {
  IniWriteBool("WIN", "ISAUTOMAX", WinAutoMax);
  IniWriteInteger("WIN", "WIDTH", WinWidth);
  IniWriteInteger("WIN", "HEIGHT", WinHeight);
  IniWriteInteger("WIN", "LEFT", WinLeft);
  IniWriteInteger("WIN", "TOP", WinTop);
}

void TVeltrane::vt_SYS_WIN_GetWinShowAbbInfoFromWinState(platform::Control& form) {
  // A property the form lacks reads as empty text, so a form without BorderStyle fails the border
  // test below and is left alone.
  auto text = [&](const char* name) {
    return form.HasProperty(name) ? form.Property(name).AsText() : std::string();
  };
  auto number = [&](const char* name) {
    return form.HasProperty(name) ? static_cast<int>(form.Property(name).AsInt()) : 0;
  };
  const std::string border = text("BorderStyle");
  // Dialogs and borderless windows keep no profile.
  if (border != "bsSingle" && border != "bsSizeable" && border != "bsSizeToolWin") return;
  const platform::ScreenSize screen = application_->Screen();
  // Either dimension is enough, and the comparison is strict: on a 1920-wide screen a width of
  // 1920 stays as it is and 1921 maximises. This must come before WindowState is read, so that the
  // new state is the one recorded.
  if (number("Width") > screen.width || number("Height") > screen.height)
    form.SetProperty("WindowState", "wsMaximized");
  if (text("WindowState") == "wsMaximized") {
    // Size and place keep their earlier values, so the profile does not take the maximised bounds
    // as the normal ones.
    WinAutoMax = true;
    return;
  }
  WinAutoMax = false;
  WinWidth = number("Width");
  WinHeight = number("Height");
  WinLeft = number("Left");
  WinTop = number("Top");
}

}  // namespace vt::framework
