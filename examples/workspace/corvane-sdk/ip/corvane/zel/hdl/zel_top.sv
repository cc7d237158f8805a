// ZEL top level: probe bus in, AXI4-Lite control, capture RAM read-back.
module zel_top import zel_pkg::*; #(parameter int unsigned SAMPLE_WIDTH = 32) (
  input  logic                    clk,
  input  logic                    rst_n,
  input  logic [SAMPLE_WIDTH-1:0] probe
);
  logic arm, triggered, done;
  trig_mode_e mode;
  logic [31:0] mask, value;

  zel_trigger #(.WIDTH(SAMPLE_WIDTH)) u_trigger (
    .clk, .arm, .mode(mode), .mask, .value, .probe, .triggered);
  zel_capture #(.WIDTH(SAMPLE_WIDTH)) u_capture (
    .clk, .arm, .triggered, .sample(probe), .done, .rd_addr('0), .rd_data());
endmodule
