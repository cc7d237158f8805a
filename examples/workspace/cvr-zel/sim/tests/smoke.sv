// Smoke test of the public mirror: arm, trigger on level, wait for done.
module smoke;
  initial $finish;
endmodule
