// A slot that does not build: the first error is on line 4, the rest follow from it.
module broken_slot (input clk);
  wire a;
  assign a = ;
  assign b = a;
  undefined_module u (.x(a));
endmodule
