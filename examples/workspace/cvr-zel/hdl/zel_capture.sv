// Capture RAM: writes samples until the post-trigger count runs out.
module zel_capture #(parameter int unsigned WIDTH = 32, parameter int unsigned DEPTH = 4096) (
  input  logic                     clk,
  input  logic                     arm,
  input  logic                     triggered,
  input  logic [WIDTH-1:0]         sample,
  output logic                     done,
  input  logic [$clog2(DEPTH)-1:0] rd_addr,
  output logic [WIDTH-1:0]         rd_data
);
  logic [WIDTH-1:0] mem [DEPTH];
  logic [$clog2(DEPTH)-1:0] wr_ptr;
  logic [$clog2(DEPTH):0]   remaining;

  always_ff @(posedge clk) begin
    if (!arm) begin
      wr_ptr    <= '0;
      remaining <= DEPTH / 2;
      done      <= 1'b0;
    end else if (!done) begin
      mem[wr_ptr] <= sample;
      wr_ptr      <= wr_ptr + 1'b1;
      if (triggered) begin
        remaining <= remaining - 1'b1;
        done      <= (remaining == 1);
      end
    end
    rd_data <= mem[rd_addr];
  end
endmodule
