// AXI4-Lite slave to the register file's simple write/read ports.
module zel_axi_bridge import zel_pkg::*; (
  input  logic              clk,
  input  logic              rst_n,
  input  logic [ADDR_W-1:0] s_awaddr,
  input  logic              s_awvalid,
  output logic              s_awready,
  input  logic [31:0]       s_wdata,
  input  logic              s_wvalid,
  output logic              s_wready,
  output logic              s_bvalid,
  input  logic              s_bready,
  output logic [ADDR_W-1:0] wr_addr,
  output logic [31:0]       wr_data,
  output logic              wr_en
);
  assign s_awready = s_awvalid && s_wvalid && !s_bvalid;
  assign s_wready  = s_awready;
  assign wr_en     = s_awready;
  assign wr_addr   = s_awaddr;
  assign wr_data   = s_wdata;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n)                  s_bvalid <= 1'b0;
    else if (wr_en)              s_bvalid <= 1'b1;
    else if (s_bvalid && s_bready) s_bvalid <= 1'b0;
  end
endmodule
