-- Trigger unit: level and edge detection on the masked probe bus.
library ieee;
use ieee.std_logic_1164.all;

entity zel_trigger is
  generic (WIDTH : positive := 32);
  port (
    clk       : in  std_logic;
    arm       : in  std_logic;
    mode      : in  std_logic_vector(1 downto 0);
    mask      : in  std_logic_vector(WIDTH - 1 downto 0);
    value     : in  std_logic_vector(WIDTH - 1 downto 0);
    probe     : in  std_logic_vector(WIDTH - 1 downto 0);
    triggered : out std_logic
  );
end entity;

architecture rtl of zel_trigger is
  signal last_match : std_logic := '0';
  signal hit        : std_logic := '0';
begin
  process (clk)
    variable match : std_logic;
  begin
    if rising_edge(clk) then
      if (probe and mask) = (value and mask) then match := '1'; else match := '0'; end if;
      if arm = '0' then
        hit <= '0';
      elsif hit = '0' then
        case mode is
          when "00"   => hit <= match;
          when "01"   => hit <= match and not last_match;
          when "10"   => hit <= last_match and not match;
          when others => hit <= match xor last_match;
        end case;
      end if;
      last_match <= match;
    end if;
  end process;
  triggered <= hit;
end architecture;
