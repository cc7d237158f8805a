// Shared types and constants of the ZEL analyzer.
package zel_pkg;
  localparam int unsigned ADDR_W = 8;
  localparam int unsigned VERSION = 32'h0004_0000;

  typedef enum logic [1:0] {
    TRIG_LEVEL = 2'd0,
    TRIG_RISE  = 2'd1,
    TRIG_FALL  = 2'd2,
    TRIG_ANY   = 2'd3
  } trig_mode_e;
endpackage
