// AXI4-Lite register file: control, status, trigger setup and capture window.
module zel_regs import zel_pkg::*; (
  input  logic              clk,
  input  logic              rst_n,
  input  logic [ADDR_W-1:0] wr_addr,
  input  logic [31:0]       wr_data,
  input  logic              wr_en,
  input  logic [ADDR_W-1:0] rd_addr,
  output logic [31:0]       rd_data,
  output logic              arm,
  output trig_mode_e        trig_mode,
  output logic [31:0]       trig_mask,
  output logic [31:0]       trig_value,
  input  logic              triggered,
  input  logic              done
);
  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      arm        <= 1'b0;
      trig_mode  <= TRIG_LEVEL;
      trig_mask  <= '0;
      trig_value <= '0;
    end else if (wr_en) begin
      unique case (wr_addr)
        8'h04: arm        <= wr_data[0];
        8'h08: trig_mode  <= trig_mode_e'(wr_data[1:0]);
        8'h0C: trig_mask  <= wr_data;
        8'h10: trig_value <= wr_data;
        default: ;
      endcase
    end
  end

  always_comb begin
    unique case (rd_addr)
      8'h00:   rd_data = VERSION;
      8'h04:   rd_data = {31'b0, arm};
      8'h14:   rd_data = {30'b0, done, triggered};
      default: rd_data = '0;
    endcase
  end
endmodule
