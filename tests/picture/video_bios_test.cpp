// The three video BIOS services: which registers each one sets, which it
// leaves as the BIOS left them, and what reaches the adapter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/video_bios.h"
#include "platform/machine.h"
#include "support/rig.h"

namespace {

using picture::BiosPutPixel;
using picture::BiosRegisters;
using picture::SetDacRegister;
using picture::SetVesaMode;

// Holds one mode to ask for, the size the adapter must then show, and the log entry expected for
// it.
struct ModeCase {
  std::uint16_t mode;
  int width;
  int height;
  const char* event;
};

TEST(VideoBios, EveryModeGoesThroughVbeSetMode) {
  const std::vector<ModeCase> cases = {{0x13, 320, 200, "bios 13 ok"},
                                       {0x101, 640, 480, "bios 101 ok"},
                                       {0x103, 800, 600, "bios 103 ok"},
                                       {0x105, 1024, 768, "bios 105 ok"}};
  // Each mode gets a fresh rig, so its event list starts empty and must hold one mode set followed
  // by the exit.
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.event);
    testing_rig::Rig rig;
    rig.Run([&] {
      BiosRegisters.ax = 0x0013;  // what function 00h would take for mode 13h
      SetVesaMode(c.mode);
    });
    EXPECT_EQ(rig.log.events, (std::vector<std::string>{c.event, "exit 0"}));
    EXPECT_EQ(rig.machine->video.mode().width, c.width);
    EXPECT_EQ(rig.machine->video.mode().height, c.height);
    // The log alone can't tell the two services apart, since function 00h also logs "bios 13 ok".
    // It leaves AX as it was, though, so a call by that route would leave 0x0013 here.
    EXPECT_EQ(BiosRegisters.ax, 0x004F) << "the VBE status lands in the shared record";
  }
}

TEST(VideoBios, RefusedModeGoesUnnoticed) {
  testing_rig::Rig rig;
  rig.Run([] {
    SetVesaMode(0x101);
    SetVesaMode(0x1FF);
    BiosPutPixel(639, 479, 9);
  });
  // A refused mode neither stops the program nor changes the display. Pixel 639,479 is the last
  // one of a 640x480 screen, so finding 9 there shows that mode 101h is still set.
  EXPECT_EQ(rig.log.events,
            (std::vector<std::string>{"bios 101 ok", "bios 1FF refused", "exit 0"}));
  EXPECT_EQ(rig.machine->video.Pixel(639, 479), 9);
}

TEST(VideoBios, RegistersNotNamedKeepWhatWasLeft) {
  testing_rig::Rig rig;
  platform::Registers after_dac;
  platform::Registers after_pixel;
  rig.Run([&] {
    SetVesaMode(0x13);
    // DL holds the mark 0xAB. Red goes into DH alone, and 63 is 0x3F, so DX must end as 0x3FAB.
    BiosRegisters.dx = 0x00AB;
    BiosRegisters.bp = 0x1111;
    BiosRegisters.si = 0x2222;
    BiosRegisters.di = 0x3333;
    BiosRegisters.ds = 0x4444;
    BiosRegisters.es = 0x5555;
    SetDacRegister(200, 63, 32, 1);
    // Copied at once, because the pixel call below loads the same shared record.
    after_dac = BiosRegisters;

    BiosRegisters.bx = 0x77CD;  // BH names page 0x77, which the write must not use
    BiosPutPixel(5, 7, 99);
    after_pixel = BiosRegisters;
  });

  EXPECT_EQ(rig.machine->video.Dac(200), (platform::DacColor{63, 32, 1}));
  EXPECT_EQ(after_dac.ax, 0x1010);
  EXPECT_EQ(after_dac.bx, 200);
  // CH is green and CL is blue: 32 is 0x20 and 1 is 0x01, which gives 0x2001.
  EXPECT_EQ(after_dac.cx, 0x2001);
  EXPECT_EQ(after_dac.dx, 0x3FAB) << "DH is red, DL is left alone";

  EXPECT_EQ(rig.machine->video.Pixel(5, 7), 99);
  EXPECT_EQ(after_pixel.bx, 0x00CD) << "BH is page 0, BL is left alone";
  EXPECT_EQ(after_pixel.cx, 5);
  // The position fills the whole of DX, so the 0xAB mark that survived the colour call is gone
  // now.
  EXPECT_EQ(after_pixel.dx, 7);
  EXPECT_EQ(after_pixel.al(), 99);
  // Neither service has a use for these registers, so the marks must outlive both calls.
  for (const platform::Registers& r : {after_dac, after_pixel}) {
    EXPECT_EQ(r.bp, 0x1111);
    EXPECT_EQ(r.si, 0x2222);
    EXPECT_EQ(r.di, 0x3333);
    EXPECT_EQ(r.ds, 0x4444);
    EXPECT_EQ(r.es, 0x5555);
  }
}

}  // namespace
